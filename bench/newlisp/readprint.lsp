; Reading and printing S-expressions through files: writes 100000 nested forms to
; readprint-data.tmp, reads them back and prints each to readprint-out.tmp. newLISP has no
; reader on file streams, and read-expr at an offset into the whole file text rescans it
; (quadratic), so each form is written on a line of its own, read with read-line and
; parsed with read-expr; forms are written as their printed text with write-line. Each
; form holds integers, symbols, strings and nested lists.
; The result is (forms-read sum-of-indexes-mod-1000 last-form-read); the last form read must
; also be equal to the last one written.
; Expected result:
; (100000 49950000 (entry 99999 (alpha beta gamma) (nested (pair "text here" 99999)
;   (deeper (deepest -99999))) theta "tail string" end))
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(setq words '(alpha beta gamma delta epsilon zeta eta theta))

(define (make-form i)
  (list 'entry i '(alpha beta gamma)
        (list 'nested (list 'pair "text here" i) (list 'deeper (list 'deepest (- 0 i))))
        (nth (% i 8) words) "tail string" 'end))

(define (write-data name n)
  (let ((port (open name "write")))
    (dotimes (i n) (write-line port (string (make-form i))))
    (close port)))

(define (copy-data from to)
  (let ((in (open from "read")) (out (open to "write"))
        (line nil) (form nil) (last-form nil) (forms 0) (sum 0))
    (while (setq line (read-line in))
      (setq form (read-expr line))
      (write-line out (string form))
      (setq forms (+ forms 1))
      (setq sum (+ sum (% (nth 1 form) 1000)))
      (setq last-form form))
    (close in)
    (close out)
    (list forms sum last-form)))

(define (run-bench n)
  (write-data "readprint-data.tmp" n)
  (let ((result (copy-data "readprint-data.tmp" "readprint-out.tmp")))
    (if (= (nth 2 result) (make-form (- n 1))) result 'mismatch)))

(report (run-bench 100000)
        '(100000 49950000
          (entry 99999 (alpha beta gamma)
                 (nested (pair "text here" 99999) (deeper (deepest -99999)))
                 theta "tail string" end)))
(exit)
