// Stack of coarse polygonal prisms of decreasing size ($fn from 3 to 10).
for (i=[0:7]) translate([0,0,i*5]) cylinder(r=20-2*i, h=5, $fn=3+i);
