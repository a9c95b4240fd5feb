// Sheet-metal plate with slotted holes at low facet count.
$fn = 8;
difference() {
    cube([60, 30, 1]);
    for (x=[10:12:50]) hull() { translate([x, 8, -1]) cylinder(r=2, h=3); translate([x, 22, -1]) cylinder(r=2, h=3); }
}
