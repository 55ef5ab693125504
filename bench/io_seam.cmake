quorbit_bench(io_seam LIBS quorbit_core)
