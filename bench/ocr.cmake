quorbit_bench(ocr LIBS quorbit_desktop_lib)
