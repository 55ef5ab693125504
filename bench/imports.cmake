quorbit_bench(imports LIBS quorbit_desktop_lib)
