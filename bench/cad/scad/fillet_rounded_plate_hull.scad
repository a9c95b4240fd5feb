// Plate with rounded edges: hull of eight spheres.
$fn = 20;
hull() for (x=[0, 40], y=[0, 25], z=[0, 3]) translate([x, y, z]) sphere(r=2);
