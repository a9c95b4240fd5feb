// Thin-walled twisted vase: a hexagonal shell with a floor.
$fn = 6;
linear_extrude(height=50, twist=90, scale=1.4, slices=40) difference() { circle(r=15); circle(r=13.5); }
linear_extrude(height=2) circle(r=15);
