#!/usr/bin/python3
# Makes the workbook fixtures of the import tests with programs other than
# ours: openpyxl for .xlsx, xlwt for .xls, and a hand-written .ods.
# Run from this folder: /usr/bin/python3 make_workbooks.py
import zipfile

import openpyxl
import xlwt

# Sheet 1: two empty rows, an empty first column, a header, points with
# mixed cell types and an empty row between them. Sheet 2: one row.
ROWS = [
    [],
    [],
    [None, "Nr", "X", "Y", "H", "Kod"],
    [None, "P1", 5523456.789, 7654321.5, 101.25, "słup"],
    [None, 1001, "12,5", 0.1 + 0.2, None, 42],
    [],
    [None, "  ?P7?  ", "1 234,56", -550, 1e-7, "Łąka"],
]
SECOND = [["S2", 1, 2]]


def xlsx(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Punkty"
    for r, row in enumerate(ROWS, 1):
        for c, v in enumerate(row, 1):
            if v is not None:
                ws.cell(row=r, column=c, value=v)
    ws2 = wb.create_sheet("Druga")
    for r, row in enumerate(SECOND, 1):
        for c, v in enumerate(row, 1):
            ws2.cell(row=r, column=c, value=v)
    wb.save(path)


def xls(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Punkty")
    for r, row in enumerate(ROWS):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(r, c, v)
    ws2 = wb.add_sheet("Druga")
    for r, row in enumerate(SECOND):
        for c, v in enumerate(row):
            ws2.write(r, c, v)
    wb.save(path)


def ods_cell(v):
    if v is None:
        return "<table:table-cell/>"
    if isinstance(v, (int, float)):
        return '<table:table-cell office:value-type="float" office:value="%r"><text:p>%r</text:p></table:table-cell>' % (v, v)
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v


def ods_table(name, rows):
    out = ['<table:table table:name="%s">' % name]
    for row in rows:
        out.append("<table:table-row>" + ("".join(ods_cell(v) for v in row) or "<table:table-cell/>") + "</table:table-row>")
    out.append("</table:table>")
    return "".join(out)


def ods(path):
    content = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
        "<office:body><office:spreadsheet>" + ods_table("Punkty", ROWS) + ods_table("Druga", SECOND) +
        "</office:spreadsheet></office:body></office:document-content>")
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        "</manifest:manifest>")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet", compress_type=zipfile.ZIP_STORED)
        z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("META-INF/manifest.xml", manifest, compress_type=zipfile.ZIP_DEFLATED)


# A workbook whose first sheet is empty: sheet n must stay the n-th sheet.
# The second sheet holds point numbers typed as numbers (101.1, 102).
SHEETS = [
    ("Pusty", []),
    ("Punkty", [[101.1, 5523456.789, 7654321.5], [102, 1.5, 2.5]]),
    ("Trzeci", [["T3", 3, 4]]),
]


def empty_first_xlsx(path):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, rows in SHEETS:
        ws = wb.create_sheet(name)
        for r, row in enumerate(rows, 1):
            for c, v in enumerate(row, 1):
                ws.cell(row=r, column=c, value=v)
    wb.save(path)


def empty_first_xls(path):
    wb = xlwt.Workbook(encoding="utf-8")
    for name, rows in SHEETS:
        ws = wb.add_sheet(name)
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                ws.write(r, c, v)
    wb.save(path)


def write_ods(path, tables):
    content = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
        "<office:body><office:spreadsheet>" + "".join(ods_table(n, r) for n, r in tables) +
        "</office:spreadsheet></office:body></office:document-content>")
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        "</manifest:manifest>")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet", compress_type=zipfile.ZIP_STORED)
        z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("META-INF/manifest.xml", manifest, compress_type=zipfile.ZIP_DEFLATED)


xlsx("points.xlsx")
xls("points.xls")
ods("points.ods")
empty_first_xlsx("empty_first.xlsx")
empty_first_xls("empty_first.xls")
# An empty sheet as office programs write it: one row of one empty cell.
write_ods("empty_first.ods", [(n, r or [[None]]) for n, r in SHEETS])
# A workbook cut off in the middle: a damaged file.
with open("points.xlsx", "rb") as f:
    data = f.read()
with open("damaged.xlsx", "wb") as f:
    f.write(data[: len(data) // 2])
