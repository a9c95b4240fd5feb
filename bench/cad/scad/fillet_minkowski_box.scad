// Box with all edges rounded by a sphere (Minkowski sum of a cube and a sphere).
minkowski() { cube([30, 20, 10], center=true); sphere(r=3, $fn=16); }
