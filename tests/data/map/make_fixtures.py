#!/usr/bin/python3
"""Writes the small map fixtures of the map tests (run once; the files are
committed). Needs python3-ezdxf and ogr2ogr (gdal-bin)."""
import math
import os
import subprocess

import ezdxf

here = os.path.dirname(os.path.abspath(__file__))


def drawing():
    doc = ezdxf.new("R2010")
    doc.layers.add("ROADS", color=1)        # red by layer
    doc.layers.add("PARCELS", color=3)      # green by layer
    doc.layers.add("NAMES", color=5)        # blue by layer
    msp = doc.modelspace()
    # colour by layer (BYLAYER is ezdxf's default) and by entity
    msp.add_line((0, 0), (100, 0), dxfattribs={"layer": "ROADS"})
    msp.add_line((0, 10), (100, 10), dxfattribs={"layer": "ROADS", "color": 4, "lineweight": 50})
    msp.add_lwpolyline([(0, 20), (50, 30), (100, 20)], dxfattribs={"layer": "ROADS", "color": 30})
    msp.add_lwpolyline([(10, 40), (40, 40), (40, 70), (10, 70)], close=True,
                       dxfattribs={"layer": "PARCELS"})
    hatch = msp.add_hatch(color=2, dxfattribs={"layer": "PARCELS"})
    hatch.paths.add_polyline_path([(60, 40), (90, 40), (90, 70), (60, 70)], is_closed=True)
    solid = msp.add_solid([(110, 0), (120, 0), (110, 10), (120, 10)], dxfattribs={"layer": "PARCELS", "color": 6})
    msp.add_text("Działka 12/3", height=2.5, rotation=30,
                 dxfattribs={"layer": "NAMES", "insert": (20, 50)})
    msp.add_text("K1", height=1.5, dxfattribs={"layer": "NAMES", "color": 7, "insert": (70, 50)})
    mt = msp.add_mtext("Ulica Polna", dxfattribs={"layer": "NAMES", "char_height": 3.0, "rotation": 90, "color": 1})
    mt.set_location((5, 5))
    msp.add_point((50, 50), dxfattribs={"layer": "NAMES", "color": 8})
    doc.saveas(os.path.join(here, "plan.dxf"))


def blocks():
    doc = ezdxf.new("R2010")
    doc.layers.add("SIGNS", color=4)
    blk = doc.blocks.new(name="WELL")
    blk.add_circle((0, 0), 1.0, dxfattribs={"color": 0})          # BYBLOCK
    blk.add_text("S", height=1.2, dxfattribs={"color": 2, "insert": (1.5, 0)})
    msp = doc.modelspace()
    msp.add_blockref("WELL", (10, 10), dxfattribs={"layer": "SIGNS", "color": 3})
    msp.add_blockref("WELL", (30, 10), dxfattribs={"layer": "SIGNS", "rotation": 90})
    doc.saveas(os.path.join(here, "blocks.dxf"))


def palette():
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    for i in range(1, 256):
        msp.add_line((i, 0), (i, 1), dxfattribs={"color": i})
    doc.saveas(os.path.join(here, "aci.dxf"))


def shapefile():
    geojson = os.path.join(here, "parcels.geojson")
    features = []
    names = ["Kowalski's field", "Nowak", "Wiśniewski"]
    for i, name in enumerate(names):
        x0 = 500000 + i * 100
        ring = [[x0, 250000], [x0 + 80, 250000], [x0 + 80, 250080], [x0, 250080], [x0, 250000]]
        features.append('{"type":"Feature","properties":{"NAZWA":"%s","AREA":%d,"NR":%d},'
                        '"geometry":{"type":"Polygon","coordinates":[%s]}}'
                        % (name, 6400 + i, i + 1, str(ring)))
    with open(geojson, "w", encoding="utf-8") as f:
        f.write('{"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:2180"}},'
                '"features":[%s]}\n' % ",".join(features))
    out = os.path.join(here, "parcels.shp")
    for ext in ("shp", "shx", "dbf", "prj", "cpg"):
        p = os.path.join(here, "parcels." + ext)
        if os.path.exists(p):
            os.remove(p)
    subprocess.check_call(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", out, geojson])
    # a second vector layer in geographic coordinates
    pts = os.path.join(here, "wells.geojson")
    with open(pts, "w", encoding="utf-8") as f:
        f.write('{"type":"FeatureCollection","features":['
                '{"type":"Feature","properties":{"ID":1},"geometry":{"type":"Point","coordinates":[19.0,52.0]}},'
                '{"type":"Feature","properties":{"ID":2},"geometry":{"type":"Point","coordinates":[19.01,52.01]}}]}\n')


def raster():
    out = os.path.join(here, "ortho.tif")
    if os.path.exists(out):
        os.remove(out)
    asc = os.path.join(here, "ortho.asc")
    with open(asc, "w") as f:
        f.write("ncols 4\nnrows 4\nxllcorner 500000\nyllcorner 250000\ncellsize 100\n")
        for r in range(4):
            f.write(" ".join(str(r * 4 + c) for c in range(4)) + "\n")
    subprocess.check_call(["gdal_translate", "-q", "-a_srs", "EPSG:2180", asc, out])
    os.remove(asc)


if __name__ == "__main__":
    drawing()
    blocks()
    palette()
    shapefile()
    raster()
