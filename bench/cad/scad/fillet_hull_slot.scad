// Rounded slotted link made of hulls of cylinders.
$fn = 40;
difference() {
    hull() { cylinder(r=10, h=6); translate([50,0,0]) cylinder(r=7, h=6); }
    cylinder(r=5, h=20, center=true);
    hull() { translate([20,0,0]) cylinder(r=3, h=20, center=true); translate([40,0,0]) cylinder(r=3, h=20, center=true); }
}
