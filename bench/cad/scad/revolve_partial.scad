// Partial revolution (270 degrees) of an L-shaped profile.
rotate_extrude(angle=270, $fn=72) polygon([[10,0],[20,0],[20,3],[13,3],[13,15],[10,15]]);
