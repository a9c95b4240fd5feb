// Thin round flange with a bolt circle and a large bore.
$fn = 80;
difference() {
    cylinder(r=40, h=2);
    translate([0,0,-1]) cylinder(r=20, h=4);
    for (a=[0:45:359]) rotate(a) translate([30,0,-1]) cylinder(r=3, h=4, $fn=24);
}
