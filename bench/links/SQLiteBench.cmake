find_package(SQLite3 REQUIRED)
target_link_libraries(${name} PRIVATE orvanta_engine SQLite::SQLite3)
