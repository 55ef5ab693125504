quorbit_bench(trail_analysis LIBS quorbit_core)
