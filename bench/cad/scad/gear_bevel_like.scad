// Bevel-like gear: teeth extruded with a taper.
module teeth(n=20, r=18) {
    union() {
        circle(r=r-1.5, $fn=n*3);
        for (i=[0:n-1]) rotate(360*i/n) polygon([[r-2,-1.5],[r+1.5,-0.6],[r+1.5,0.6],[r-2,1.5]]);
    }
}
difference() {
    linear_extrude(height=8, scale=0.6) teeth();
    translate([0,0,-1]) cylinder(r=4, h=12, $fn=24);
}
