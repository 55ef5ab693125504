quorbit_bench(speech LIBS quorbit_core)
