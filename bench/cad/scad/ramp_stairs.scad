// Loading ramp beside a flight of stairs: long sliver faces next to many small steps.
hull() { cube([80, 20, 0.5]); translate([70, 0, 0]) cube([10, 20, 15]); }
for (i = [0:9]) translate([8*i, 20, 0]) cube([8, 15, 1.5*(i+1)]);
