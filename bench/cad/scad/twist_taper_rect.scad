// Rectangle extruded with a full negative turn, tapering to a point.
linear_extrude(height=40, twist=-360, scale=0, slices=200) square([20,10], center=true);
