set(ORV_FUZZ_LIBS orvanta_tls -Wl,--wrap=time)
