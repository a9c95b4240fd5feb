// Letters extruded with a twist: many thin curved walls.
linear_extrude(height=20, twist=45, slices=20) text("CAD", size=15, font="DejaVu Serif", halign="center", valign="center");
