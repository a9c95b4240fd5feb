// Hinge leaf: plate with knuckles and a pin bore.
$fn = 36;
difference() {
    union() {
        cube([40, 20, 2]);
        for (x=[0, 16, 32]) translate([x, 20, 3]) rotate([0,90,0]) cylinder(r=3, h=8);
    }
    translate([-1, 20, 3]) rotate([0,90,0]) cylinder(r=1.2, h=42);
    for (x=[10, 30]) translate([x, 10, -1]) cylinder(r=2, h=4);
}
