// Pipe tee: union of two tubes with their bores removed.
$fn = 40;
difference() {
    union() {
        rotate([0,90,0]) cylinder(r=8, h=60, center=true);
        cylinder(r=8, h=30);
    }
    rotate([0,90,0]) cylinder(r=6, h=62, center=true);
    cylinder(r=6, h=32);
}
