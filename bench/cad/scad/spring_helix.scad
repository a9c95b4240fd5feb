// Coil spring approximated by a twisted off-centre circle extrusion.
linear_extrude(height=40, twist=1440, slices=240) translate([8, 0]) circle(r=1.5, $fn=12);
