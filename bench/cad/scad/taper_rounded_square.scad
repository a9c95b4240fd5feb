// Straight extrusion of a square with rounded corners, tapered to half size.
linear_extrude(height=25, scale=0.5, slices=1) offset(r=3, $fn=24) square([20,20], center=true);
