quorbit_bench(json LIBS quorbit_core)
