// Angle bracket with a gusset and mounting holes.
$fn = 24;
difference() {
    union() {
        cube([40, 30, 4]);
        cube([40, 4, 30]);
        translate([18, 0, 0]) rotate([90,0,90]) linear_extrude(height=4) polygon([[0,0],[26,0],[0,26]]);
    }
    for (x=[8, 32]) {
        translate([x, 18, -1]) cylinder(r=2.5, h=6);
        translate([x, -1, 18]) rotate([-90,0,0]) cylinder(r=2.5, h=6);
    }
}
