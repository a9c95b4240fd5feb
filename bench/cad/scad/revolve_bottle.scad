// Bottle: revolved outline with neck and a threaded-like ring stack.
$fn = 48;
rotate_extrude() polygon([[0,0],[15,0],[16,2],[16,40],[12,50],[6,55],[6,65],[0,65]]);
for (z = [56:2:63]) translate([0,0,z]) rotate_extrude() translate([6,0]) circle(r=0.6, $fn=8);
