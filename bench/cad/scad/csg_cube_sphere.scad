// Classic CSG: a cube intersected with a sphere, minus three cylinders.
$fn = 48;
difference() {
    intersection() { cube(20, center=true); sphere(r=13.5); }
    for (r = [[0,0,0],[90,0,0],[0,90,0]]) rotate(r) cylinder(r=6, h=30, center=true);
}
