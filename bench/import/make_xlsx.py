#!/usr/bin/python3
# Writes a workbook of survey points for bench_import_xlsx:
# make_xlsx.py OUT.xlsx ROWS
import sys

import openpyxl

path, rows = sys.argv[1], int(sys.argv[2])
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Punkty")
for i in range(1, rows + 1):
    nr = "S%da" % i if i % 7 == 0 else i
    h = None if i % 10 == 0 else 100 + (i % 997) * 0.013
    ws.append([nr, 5500000 + (i % 30011) * 1.0013, 7400000 + (i // 30011) * 0.9871, h, "pikieta %d" % (i % 50)])
wb.save(path)
