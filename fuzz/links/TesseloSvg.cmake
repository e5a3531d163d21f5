set(ORV_FUZZ_LIBS tesselo)
