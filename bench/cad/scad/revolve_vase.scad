// Revolved vase profile with a smooth spline-like outline.
$fn = 64;
rotate_extrude() polygon(concat(
    [for (z=[0:2:60]) [10 + 6*sin(z*6) + z/10, z]],
    [for (z=[60:-2:2]) [8.5 + 6*sin(z*6) + z/10, z]],
    [[0, 2], [0, 0]]));
