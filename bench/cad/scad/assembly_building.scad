// Blocky building-like assembly: walls, windows, roof, many boxes (flat CAD faces).
difference() {
    cube([60, 40, 30]);
    translate([2,2,2]) cube([56, 36, 30]);
    for (x=[8:12:50], z=[8, 20]) translate([x, -1, z]) cube([6, 4, 6]);
    for (y=[8:12:30], z=[8, 20]) translate([-1, y, z]) cube([4, 6, 6]);
}
translate([0, 0, 30]) rotate([90,0,90]) linear_extrude(height=60) polygon([[-3,0],[43,0],[20,15]]);
for (x=[5:10:55]) translate([x, 20, 0]) cylinder(r=1, h=30, $fn=6);
