// Thin perforated plate: a grid of round holes.
$fn = 20;
difference() {
    cube([80, 50, 1.5]);
    for (x=[6:8:74], y=[6:8:44]) translate([x, y, -1]) cylinder(r=2.5, h=4);
}
