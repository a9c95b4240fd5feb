// Five-pointed star extruded with a half turn and a mild taper.
module star(n=5, r1=12, r2=5) {
    polygon([for (i=[0:2*n-1]) let(r = i%2==0 ? r1 : r2, a = 180*i/n) [r*cos(a), r*sin(a)]]);
}
linear_extrude(height=30, twist=180, scale=0.6, slices=60) star();
