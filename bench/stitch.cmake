quorbit_bench(stitch LIBS quorbit_core)
