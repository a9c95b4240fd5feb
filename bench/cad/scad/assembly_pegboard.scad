// Assembly of many separate parts: a field of pegs and washers (disjoint solids).
$fn = 16;
for (x=[0:4], y=[0:3]) translate([x*12, y*12, 0]) {
    cylinder(r=2, h=10);
    translate([0,0,10]) cylinder(r1=2.5, r2=1, h=2);
    translate([0,0,-0.5]) difference() { cylinder(r=4, h=1); translate([0,0,-1]) cylinder(r=2.2, h=3); }
}
