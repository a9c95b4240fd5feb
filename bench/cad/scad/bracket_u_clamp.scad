// U-shaped pipe clamp with ears.
$fn = 60;
difference() {
    union() {
        difference() { cylinder(r=14, h=12); translate([0,0,-1]) cylinder(r=11, h=14); translate([-20,-20,-1]) cube([40,20,14]); }
        for (s=[-1,1]) translate([s*17, 1.5, 6]) cube([10, 3, 12], center=true);
    }
    for (s=[-1,1]) translate([s*18, 0, 6]) rotate([-90,0,0]) cylinder(r=1.7, h=10, center=true, $fn=16);
}
