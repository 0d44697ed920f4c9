/* Generate "Step.children" -> "Meas.step" */
insert into svcattr (AID,  ATTRNR, AANAME, BANAME, FAID,  ADTYPE, DBCNAME, INVNAME)
             values (20, ??,     'children' , 'children',   30,  20,     'NULL',  'step');
update svcattr set INVNAME='children' where aid = 30 and faid = 20;
/* Generate "Meas.O'Brien" -> "O'Brien.meas" */
insert into svcattr (AID,  ATTRNR, AANAME, BANAME, FAID,  ADTYPE, DBCNAME, INVNAME)
             values (30, ??,     'O''Brien' , NULL,   2147483648,  20,     'NULL',  'meas');
update svcattr set INVNAME='O''Brien' where aid = 2147483648 and faid = 30;
