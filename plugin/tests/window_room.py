"""A room of a centimetre drawing for the window selection's messages:
three lines (400,0) -> (0,0) -> (0,300) -> (400,300), a block "DOORARC"
(one arc of radius 150 from -90 to 90 degrees) inserted at (400,150) that
closes them, a table block and a text inside the room, and a text far away.

    window_room.py DIR    writes DIR/room.dxf
"""
import os
import sys

import ezdxf

doc = ezdxf.new("R2010")
units = doc.rootdict.add_xrecord("pm_jednostka")
units.reset([(2, "pm_jednostka"), (300, "cm"), (40, 1.0), (41, 1.0), (42, 1.0), (90, 3), (91, 0), (92, 1),
             (95, 0), (302, "STANDARD")])
m = doc.modelspace()
m.add_line((400, 0), (0, 0))
m.add_line((0, 0), (0, 300))
m.add_line((0, 300), (400, 300))
doc.blocks.new("DOORARC").add_arc((0, 0), 150, -90, 90)
m.add_blockref("DOORARC", (400, 150))
doc.blocks.new("TABLE").add_circle((0, 0), 40)
m.add_blockref("TABLE", (200, 150))
m.add_text("pokój", dxfattribs={"insert": (50, 50), "height": 10})
m.add_text("daleko", dxfattribs={"insert": (2000, 0), "height": 10})
doc.saveas(os.path.join(sys.argv[1], "room.dxf"))
