// Text engraved into a rounded plate.
$fn = 32;
difference() {
    hull() for (x=[4, 76], y=[4, 26]) translate([x,y,0]) cylinder(r=4, h=4);
    translate([6, 9, 2.5]) linear_extrude(height=2) text("LOD 0.25", size=11, font="DejaVu Sans Mono");
}
