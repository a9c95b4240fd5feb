// Machined block: rectangular pockets, a through slot and counterbored holes.
$fn = 32;
difference() {
    cube([60, 40, 15]);
    translate([5, 5, 5]) cube([20, 30, 11]);
    translate([35, 5, 8]) cube([20, 12, 8]);
    translate([30, 25, -1]) cube([25, 6, 17]);
    for (x = [10, 50]) translate([x, -1, 7.5]) rotate([-90,0,0]) cylinder(r=2.5, h=42);
    for (p = [[45, 33], [55, 33]]) translate([p[0], p[1], -1]) {
        cylinder(r=2, h=20);
        translate([0,0,12]) cylinder(r=3.5, h=10);
    }
}
