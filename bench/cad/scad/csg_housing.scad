// Hollow rounded housing with a lid lip and screw bosses.
$fn = 24;
module rbox(s, r) { hull() for (x=[r, s[0]-r], y=[r, s[1]-r]) translate([x,y,0]) cylinder(r=r, h=s[2]); }
difference() {
    rbox([50, 30, 20], 4);
    translate([2, 2, 2]) rbox([46, 26, 20], 2);
}
for (x=[6, 44], y=[6, 24]) translate([x, y, 0]) difference() { cylinder(r=3, h=18); cylinder(r=1.2, h=19); }
