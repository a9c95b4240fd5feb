// Finely tessellated sphere cut by a plane (smooth CAD surface plus one flat face).
difference() { sphere(r=20, $fn=96); translate([-25,-25,10]) cube(50); }
