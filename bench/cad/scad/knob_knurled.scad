// Knurled knob: cylinder with many axial grooves and a domed top.
$fn = 64;
difference() {
    union() { cylinder(r=15, h=15); translate([0,0,15]) scale([1,1,0.4]) sphere(r=15); }
    for (a=[0:12:359]) rotate(a) translate([15.5, 0, -1]) cylinder(r=1.2, h=17, $fn=12);
    translate([0,0,-1]) cylinder(r=3, h=10, $fn=6);
}
