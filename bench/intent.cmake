quorbit_bench(intent LIBS quorbit_core)
