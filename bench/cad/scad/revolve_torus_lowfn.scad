// Coarse torus: a low-resolution revolved circle (few facets in both directions).
rotate_extrude($fn=12) translate([10,0]) circle(r=4, $fn=6);
