// Helical gear: the tooth profile extruded with a twist.
module gear2d(n=16, r=15, h=2) {
    union() {
        circle(r=r - h/2, $fn=n*4);
        for (i=[0:n-1]) rotate(360*i/n) polygon([[r-h/2-0.5,-1.5],[r+h,-0.6],[r+h,0.6],[r-h/2-0.5,1.5]]);
    }
}
difference() {
    linear_extrude(height=10, twist=20, slices=10) gear2d();
    translate([0,0,-1]) cylinder(r=4, h=12, $fn=6);
}
