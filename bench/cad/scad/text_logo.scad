// Extruded text on a base plate.
cube([70, 18, 2]);
translate([3, 4, 2]) linear_extrude(height=3) text("GxSimp", size=10, font="DejaVu Sans:style=Bold");
