// Wedge with long slivers: a ramp built from a hull of thin boxes.
hull() { cube([80, 20, 0.5]); translate([70, 0, 0]) cube([10, 20, 15]); }
