// Chain of interlocking oval links.
$fn = 20;
module link() { rotate_extrude($fn=20) translate([6,0]) circle(r=1.5, $fn=10); }
for (i=[0:7]) translate([i*10, 0, 0]) rotate([i%2*90, 0, 0]) scale([1.4, 1, 1]) link();
