// Spur gear with 24 trapezoid-profile teeth, hub and bore.
module gear2d(n=24, r=20, h=2.2) {
    union() {
        circle(r=r - h/2, $fn=n*4);
        for (i=[0:n-1]) rotate(360*i/n) polygon([[r-h/2-0.5,-1.6],[r+h,-0.7],[r+h,0.7],[r-h/2-0.5,1.6]]);
    }
}
difference() {
    union() { linear_extrude(height=6) gear2d(); cylinder(r=7, h=12, $fn=48); }
    translate([0,0,-1]) cylinder(r=3, h=14, $fn=32);
}
