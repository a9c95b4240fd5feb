// Shaft with bearings, collars and a key: several touching and separate parts.
$fn = 48;
rotate([0,90,0]) {
    cylinder(r=5, h=100);
    for (z=[15, 85]) translate([0,0,z-5]) difference() { cylinder(r=13, h=10); translate([0,0,-1]) cylinder(r=5.2, h=12); }
    for (z=[30, 68]) translate([0,0,z]) difference() { cylinder(r=8, h=4); translate([0,0,-1]) cylinder(r=5.1, h=6); }
}
translate([45, -1.5, 4]) cube([12, 3, 2.5]);
