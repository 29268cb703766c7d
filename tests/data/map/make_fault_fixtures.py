#!/usr/bin/python3
"""Writes the small drawings that show how real-world drawings go wrong
(run once; the files are committed). Needs python3-ezdxf."""
import os
import sys

import ezdxf

here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))


def set_invisible(path, handles):
    """Sets the invisible flag (group 60) of the entities with these handles;
    the ezdxf of Debian 12 leaves it out when writing."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    current = None
    i = 0
    while i < len(lines):
        code, value = lines[i], lines[i + 1] if i + 1 < len(lines) else None
        out.append(code)
        if value is not None:
            out.append(value)
        if code.strip() == "5":
            current = value
        if code.strip() == "8" and current in handles:
            out += [" 60", "1"]
            current = None
        i += 2
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def hidden():
    """One line and one text to be seen; everything else is hidden by the
    drawing: a layer switched off, a frozen layer, the invisible flag, and
    hidden entities inside a block. Everything lies 1000 units from the
    origin, where a zero coordinate can't be taken for a missing one."""
    doc = ezdxf.new("R2010")
    doc.layers.add("SHOWN", color=1)
    doc.layers.add("OFF", color=3).off()
    doc.layers.add("FROZEN", color=5).freeze()
    msp = doc.modelspace()

    def at(x, y):
        return (1000 + x, 1000 + y)

    msp.add_line(at(0, 0), at(100, 0), dxfattribs={"layer": "SHOWN"})
    msp.add_text("SEEN", height=2, dxfattribs={"layer": "SHOWN", "insert": at(10, 10)})
    msp.add_line(at(0, 20), at(100, 20), dxfattribs={"layer": "OFF"})
    msp.add_text("OFFTEXT", height=2, dxfattribs={"layer": "OFF", "insert": at(10, 30)})
    msp.add_line(at(0, 40), at(100, 40), dxfattribs={"layer": "FROZEN"})
    invisible = [
        msp.add_lwpolyline([at(0, 50), at(50, 60), at(100, 50)], dxfattribs={"layer": "SHOWN"}),
        msp.add_text("GHOST", height=2, dxfattribs={"layer": "SHOWN", "insert": at(10, 70)}),
    ]
    blk = doc.blocks.new(name="MIXED")
    blk.add_line((0, 0), (10, 0))                                        # shown with the insert
    invisible.append(blk.add_line((0, 5), (10, 5)))                     # hidden by its flag
    blk.add_line((0, 8), (10, 8), dxfattribs={"layer": "FROZEN"})       # hidden by its layer
    msp.add_blockref("MIXED", at(200, 0), dxfattribs={"layer": "SHOWN"})
    path = os.path.join(here, "hidden.dxf")
    doc.saveas(path)
    set_invisible(path, {e.dxf.handle for e in invisible})


def mesh():
    """A polyface mesh of two faces (a terrain model in small), and a thick
    circle, which the driver gives as a surface too."""
    doc = ezdxf.new("R2010")
    doc.layers.add("DTM", color=3)
    msp = doc.modelspace()
    pf = msp.add_polyface(dxfattribs={"layer": "DTM"})
    pf.append_face([(0, 0, 100), (10, 0, 101), (10, 10, 102), (0, 10, 101)])
    pf.append_face([(10, 0, 101), (20, 0, 100), (20, 10, 100), (10, 10, 102)])
    msp.add_circle((50, 5), 3, dxfattribs={"layer": "DTM", "thickness": 2})
    doc.saveas(os.path.join(here, "mesh.dxf"))


def escapes():
    """Non-ASCII letters as AutoCAD writes them in older drawings."""
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_text("Obr\\U+0119b \\U+0141\\U+00F3d\\U+017A", height=2, dxfattribs={"insert": (0, 0)})
    mt = msp.add_mtext("Ul. \\U+015Aw. Ducha", dxfattribs={"char_height": 2})
    mt.set_location((0, 10))
    doc.saveas(os.path.join(here, "escapes.dxf"))


def far():
    """A drawing in a zone-prefixed Gauss-Krueger grid (the zone number
    before the easting), far outside any system's area of use."""
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    msp.add_line((7450000000, 5800000000), (7450000100, 5800000000))
    msp.add_text("FAR", height=2, dxfattribs={"insert": (7450000000, 5800000050)})
    doc.saveas(os.path.join(here, "far.dxf"))


def binary():
    doc = ezdxf.new("R2010")
    doc.modelspace().add_line((0, 0), (10, 10))
    doc.saveas(os.path.join(here, "binary.dxf"), fmt="bin")


if __name__ == "__main__":
    hidden()
    mesh()
    escapes()
    far()
    binary()
